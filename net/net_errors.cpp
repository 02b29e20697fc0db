/*
 * Two switch tables turn errno values and getaddrinfo results into WinSock numbers. The resolver
 * table hands EAI_SYSTEM on to the errno table, and both end in a default, so an unlisted code
 * still gets a number.
 */
#include "net/net_errors.h"

#include <netdb.h>

#include <cerrno>

// Call it after a failure only: 0 is not treated as success and falls to the default, 10050.
int WinSockErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return 10004;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;  // writing to a peer that went away
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10050;
  }
}

int WinSockErrorFromAddrInfo(int eaiCode, int savedErrno) {
  switch (eaiCode) {
    // The guarded names are not defined by every C library, so each is compiled in where it
    // exists.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_SERVICE: return 11004;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_MEMORY: return 10055;
    // Here the real reason is in errno, which the caller must save right after getaddrinfo;
    // ETIMEDOUT then gives 10060.
    case EAI_SYSTEM: return WinSockErrorFromErrno(savedErrno);
    default: return 11003;
  }
}
