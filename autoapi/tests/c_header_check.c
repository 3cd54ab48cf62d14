/* The public header is plain C: this file only has to compile as C99. */
#include "zt32auto/zt32auto.h"

int zt32auto_c_header_check(void);
int zt32auto_c_header_check(void) {
  TVIDLEPROC none = 0;
  return (int)sizeof(&tvInitialize) + (int)sizeof(none) + TV_ERR_MAX_ERR + TV_ZMODEM + TV_XFS_REFUSE;
}
