#include "net/imap_mirror.h"
