#pragma once
// Socket failures are reported with the WinSock error numbers the program's
// cause texts are keyed by (text id = number - 2000), so the same words appear
// whatever the C library calls the failure.

constexpr int kWsaInterrupted = 10004;  // a wait cancelled (Escape or the time limit)
constexpr int kWsaInvalid = 10022;
constexpr int kWsaTimedOut = 10060;
constexpr int kWsaRefused = 10061;
constexpr int kWsaReset = 10054;
constexpr int kWsaNotConnected = 10057;
constexpr int kWsaHostNotFound = 11001;

// The WinSock number of an errno value; unknown values give 10050 (the
// network subsystem failed) so that every failure names a cause.
int WinSockErrorFromErrno(int error);
// The WinSock number of a getaddrinfo result (EAI_*); `savedErrno` is used for EAI_SYSTEM.
int WinSockErrorFromAddrInfo(int eaiCode, int savedErrno);
