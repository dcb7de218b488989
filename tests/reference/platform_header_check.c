/* Compiled as C at build time: the platform runtime's header must stay usable from C callers. */
#include "platform.h"
