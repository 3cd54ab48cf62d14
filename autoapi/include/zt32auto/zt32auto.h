/* ZT32AUTO: the automation API of Telvane. Each connection is one DDE conversation with the
 * running ZT32 (started when none runs); every tv function sends one command and waits for its
 * one answer. A connection belongs to the thread that made it.
 *
 * Results are signed 16-bit values unless the prototype says int32_t; failures are the TV_ERR_
 * codes below. Texts go into the commands unchanged; a whole command stays within 255
 * characters.
 *
 * Access: the conversation runs over the same-user transport (a 0700 folder, 0600 sockets,
 * the peer's user checked with SO_PEERCRED); that is the access check. The check digits of a
 * session token only catch slips in copying it, they protect nothing. */
#ifndef ZT32AUTO_ZT32AUTO_H
#define ZT32AUTO_ZT32AUTO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The plain C calling convention. */
#ifndef WINAPI
#define WINAPI
#endif

/* Result codes. */
#define TV_ERR_OK 0
#define TV_ERR_BAD_CMD (-1)
#define TV_ERR_BAD_PARAM (-2)
#define TV_ERR_BAD_HANDLE (-3)
#define TV_ERR_NO_MEMORY (-4)
#define TV_ERR_NO_SESSION (-5)
#define TV_ERR_TIMED_OUT (-6)
#define TV_ERR_BUSY (-7)
#define TV_ERR_CONNECTION_LOST (-8)
#define TV_ERR_BUFFER_TOO_SMALL (-9)
#define TV_ERR_DDE_TIMED_OUT (-10)
#define TV_ERR_WAIT_FAILED (-11)
#define TV_ERR_CANNOT_ACCESS_FILE (-12)
#define TV_ERR_WRONG_FILE_TYPE (-13)
#define TV_ERR_OPERATION_FAILED (-14)
#define TV_ERR_MAX_ERR (-14)

/* Connection statuses (tvGetConnectionStatus, tvWaitForConnection). */
#define TV_NOTSTARTED 0
#define TV_CONNECTED 1
#define TV_DISCONNECTED 2
#define TV_CONNECTING 3
#define TV_DISCONNECTING 4
#define TV_WAITING 5
#define TV_SURRENDERED 6

/* Connect modes (tvConnectSession, tvConnectAndDial). */
#define TV_CNCT_STANDARD 0
#define TV_CNCT_LEARN_LOGIN 1
#define TV_CNCT_DO_NOT_DIAL 2
#define TV_CNCT_DO_NOT_LOGIN 3
#define TV_CNCT_ANSWER_MODE 4
#define TV_CNCT_ANSWER_HOLD 5

/* Run-time values (tvGetRuntimeValue). */
#define TV_RV_USERNAME 1
#define TV_RV_USERID 2
#define TV_RV_PASSWORD 3

/* Transfer protocols, directions and final statuses. */
#define TV_ZEZUV 1
#define TV_COMPUSERV_B 2
#define TV_KERMIT 3
#define TV_XMODEM 4
#define TV_XMODEM_1K 5
#define TV_YMODEM 6
#define TV_YMODEM_G 7
#define TV_ZMODEM 8
#define TV_XFER_SEND 1
#define TV_XFER_RECV 2
#define TV_XFS_OK 0
#define TV_XFS_RMT_CANNED 1
#define TV_XFS_USER_CANNED 2
#define TV_XFS_LOST_CARRIER 3
#define TV_XFS_ERROR_LIMIT 4
#define TV_XFS_NO_RESPONSE 5
#define TV_XFS_OUT_OF_SEQ 6
#define TV_XFS_BAD_FORMAT 7
#define TV_XFS_TOO_MANY 8
#define TV_XFS_DISK_FULL 9
#define TV_XFS_CANT_OPEN 10
#define TV_XFS_DISK_ERROR 11
#define TV_XFS_NO_MEM 12
#define TV_XFS_FILE_EXISTS 13
#define TV_XFS_COMPLETE 14
#define TV_XFS_CANT_START 15
#define TV_XFS_OLDER_FILE 16
#define TV_XFS_NO_FILETIME 17
#define TV_XFS_WONT_CANCEL 18
#define TV_XFS_GEN_FAILURE 19
#define TV_XFS_NO_VSCAN 20
#define TV_XFS_VIRUS_DETECT 21
#define TV_XFS_USER_SKIP 22
#define TV_XFS_REFUSE 23

/* ASCII-transfer settings (tvGetAsciiSettings, tvSetAsciiSettings): the index of each value
 * and the bits of the flag word. */
#define TV_AI_FLAGS 0
#define TV_AI_WFCHAR 1
#define TV_AI_OTABS 2
#define TV_AI_CWAIT 3
#define TV_AI_LWAIT 4
#define TV_AI_ITABS 5
#define TV_AFS_LF 0x0001
#define TV_AFS_BLS 0x0002
#define TV_AFS_ECHO 0x0004
#define TV_AFS_WAIT 0x0008
#define TV_AFS_TABS 0x0010
#define TV_AFR_LF 0x0020
#define TV_AFR_7BIT 0x0040
#define TV_AFR_ECHO 0x0080
#define TV_AFR_WRAP 0x0100
#define TV_AFR_HEX 0x0200

/* Port mode bits (tvGetPortMode, tvSetPortMode). */
#define TV_M_7_BIT 1
#define TV_M_8_BIT 2
#define TV_M_E_PRTY 4
#define TV_M_O_PRTY 8
#define TV_M_N_PRTY 16
#define TV_M_M_PRTY 32
#define TV_M_S_PRTY 64
#define TV_M_1_STOP 128
#define TV_M_2_STOP 256

/* Message-box styles, pulse or tone. */
#define TV_MB_OK 1
#define TV_MB_OKC 2
#define TV_MB_YN 3
#define TV_PT_PULSE 1
#define TV_PT_TONE 2

/* Capture and printer capture kinds, modes and control codes. */
#define TV_C_LINES 1
#define TV_C_CHAR 2
#define TV_C_RAW 3
#define TV_C_SCREEN 4
#define TV_C_END 5
#define TV_C_PAUSE 6
#define TV_C_RESUME 7
#define TV_CP_CHAR 1
#define TV_CP_LINES 2
#define TV_CP_SCREEN 3
#define TV_CP_PAGE 1
#define TV_CP_SESSION 2
#define TV_CP_END 5
#define TV_CP_PAUSE 6
#define TV_CP_RESUME 7

/* Show codes (tvSizeTelvane, tvSizePhonebook, tvSizeSession) and window state bits. */
#define TV_S_MAX 1
#define TV_S_MIN 2
#define TV_S_RSTR 3
#define TV_S_HIDE 4
#define TV_FRAME_IS_ACTIVE 1
#define TV_FRAME_IS_ICONIC 2
#define TV_SESSION_IS_ACTIVE 4
#define TV_SESSION_IS_ICONIC 8

/* An idle callback: runs while a call waits (at each wake, and at least every 50 ms); a
 * non-zero result gives the wait up (the call answers TV_ERR_DDE_TIMED_OUT). */
typedef int32_t(WINAPI* TVIDLEPROC)(void);

/* ---- connections ---- */
/* window: a platform window of the caller (used when instance is 0); instance: the caller's
 * instance value; cmdLine: the program's command line, searched for a session token
 * "[TELVANE:" handle check "]". Answers the connection handle, or -2. */
int32_t WINAPI tvInitialize(uint32_t window, uint32_t instance, uint32_t reserved, const char* cmdLine);
int16_t WINAPI tvTerminate(int32_t hCon, int16_t ignored);
int32_t WINAPI tvGetHWND(int32_t hCon);
int16_t WINAPI tvSleep(int32_t hCon, int32_t milliseconds);
int16_t WINAPI tvSetIdleProc(int32_t hCon, TVIDLEPROC proc);
TVIDLEPROC WINAPI scrIdleProc(int32_t hCon, TVIDLEPROC proc);
intptr_t WINAPI scrWndProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

/* ---- commands answered by acknowledgement ---- */
int16_t WINAPI tvBlockRemoteInput(int32_t hCon);
int16_t WINAPI tvReleaseRemoteInput(int32_t hCon);
int16_t WINAPI tvClearOutputBuffer(int32_t hCon);
int16_t WINAPI tvClearXferDropList(int32_t hCon);
int16_t WINAPI tvClearXferSendList(int32_t hCon);
int16_t WINAPI tvCloseSession(int32_t hCon);
int16_t WINAPI tvDisconnectSession(int32_t hCon);
int16_t WINAPI tvReloadPhonebook(int32_t hCon);
int16_t WINAPI tvSavePhonebook(int32_t hCon);
int16_t WINAPI tvSkipConnection(int32_t hCon);
int16_t WINAPI tvCaptureBegin(int32_t hCon, int16_t kind, int16_t mode);
int16_t WINAPI tvCaptureControl(int32_t hCon, int16_t code);
int16_t WINAPI tvCaptureToPrinterBegin(int32_t hCon, int16_t kind, int16_t mode);
int16_t WINAPI tvCaptureToPrinterControl(int32_t hCon, int16_t code);
int16_t WINAPI tvConnectSession(int32_t hCon, int16_t mode);
int16_t WINAPI tvHideInput(int32_t hCon, int16_t on);
int16_t WINAPI tvSetAdlOverride(int32_t hCon, int16_t on);
int16_t WINAPI tvSetDisplay(int32_t hCon, int16_t view);
int16_t WINAPI tvSetEcho(int32_t hCon, int16_t on);
int16_t WINAPI tvSetLocalDisplay(int32_t hCon, int16_t on);
int16_t WINAPI tvSetLocalEcho(int32_t hCon, int16_t on);
int16_t WINAPI tvSetMessageTimer(int32_t hCon, int16_t value);
int16_t WINAPI tvSetPortMode(int32_t hCon, int16_t modeBits);
int16_t WINAPI tvSetPulseTone(int32_t hCon, int16_t pulseTone);
int16_t WINAPI tvSetRingsForAnswer(int32_t hCon, int16_t rings);
int16_t WINAPI tvSetStripTo7Bits(int32_t hCon, int16_t on);
int16_t WINAPI tvSetXferProtocol(int32_t hCon, int16_t direction, int16_t protocol);
int16_t WINAPI tvSizeTelvane(int32_t hCon, int16_t show);
int16_t WINAPI tvSizePhonebook(int32_t hCon, int16_t show);
int16_t WINAPI tvSizeSession(int32_t hCon, int16_t show);
int16_t WINAPI tvXferDropSend(int32_t hCon, int16_t wait);
int16_t WINAPI tvPause(int32_t hCon, int32_t milliseconds);
int16_t WINAPI tvSetBaudRate(int32_t hCon, int32_t speed);
int16_t WINAPI tvConnectAndDial(int32_t hCon, int16_t mode, const char* number);
int16_t WINAPI tvSetPortPrefs(int32_t hCon, const char* type, const char* name, const char* device);
int16_t WINAPI tvXferReceive(int32_t hCon, const char* file, int16_t wait);

/* ---- commands with one text argument ---- */
int16_t WINAPI tvComDriverSpecial(int32_t hCon, const char* text);
int16_t WINAPI tvMenuString(int32_t hCon, const char* text);
int16_t WINAPI tvSetCaptureFileName(int32_t hCon, const char* file);
int16_t WINAPI tvSetEmulator(int32_t hCon, const char* name);
int16_t WINAPI tvSetLogFileName(int32_t hCon, const char* file);
int16_t WINAPI tvSetLogonTask(int32_t hCon, const char* task);
int16_t WINAPI tvSetPortName(int32_t hCon, const char* name);
int16_t WINAPI tvSetPortType(int32_t hCon, const char* type);
int16_t WINAPI tvTextSend(int32_t hCon, const char* text);
int16_t WINAPI tvTypeText(int32_t hCon, int16_t ignored, const char* text);
int16_t WINAPI tvTypeLocalText(int32_t hCon, int16_t ignored, const char* text);
int16_t WINAPI tvWriteLogEntry(int32_t hCon, const char* text);
int16_t WINAPI tvXferAddToSendList(int32_t hCon, const char* fileOrPattern);
int16_t WINAPI tvSetSessionDataString(int32_t hCon, int16_t index, const char* text);
int16_t WINAPI tvSetXferDirectory(int32_t hCon, int16_t direction, const char* folder);
int16_t WINAPI tvSetXferParameters(int32_t hCon, int32_t value);
int16_t WINAPI tvXferSendFromList(int32_t hCon, int16_t wait);
int16_t WINAPI tvXferAbort(int32_t hCon, int16_t how); /* 0 on success, 1 on any failure */

/* ---- requests answered by a 16-bit value ---- */
int16_t WINAPI tvGetDisplay(int32_t hCon);
int16_t WINAPI tvGetPortMode(int32_t hCon);
int16_t WINAPI tvGetRingsForAnswer(int32_t hCon);
int16_t WINAPI tvGetWindowStateBits(int32_t hCon);
int16_t WINAPI tvGetXferFinalStatus(int32_t hCon);
int16_t WINAPI tvGetXferStatus(int32_t hCon);
int16_t WINAPI tvGetXferProtocol(int32_t hCon, int16_t direction);
int16_t WINAPI tvWaitForActivity(int32_t hCon, int32_t milliseconds);
int16_t WINAPI tvWaitForLines(int32_t hCon, int16_t lines, int32_t milliseconds);
int16_t WINAPI tvWaitForLull(int32_t hCon, int32_t quietTime, int32_t milliseconds);
int16_t WINAPI tvWaitForOutputDone(int32_t hCon, int32_t milliseconds);
int16_t WINAPI tvWaitForXfer(int32_t hCon, int32_t milliseconds);

/* ---- requests answered by a 32-bit value ---- */
int32_t WINAPI tvGetBaudRate(int32_t hCon);
int32_t WINAPI tvGetConnectTime(int32_t hCon);
int32_t WINAPI tvGetSession(int32_t hCon);
int32_t WINAPI tvGetXferParameters(int32_t hCon);
int32_t WINAPI tvGetOpenSession(int32_t hCon, int16_t index);
int32_t WINAPI tvOpenSession(int32_t hCon, const char* sessionFile);

/* ---- requests answered by a text (TV_ERR_BUFFER_TOO_SMALL when it does not fit) ---- */
int16_t WINAPI tvGetCaptureFileName(int32_t hCon, int16_t size, char* buffer);
int16_t WINAPI tvGetEmulator(int32_t hCon, int16_t size, char* buffer);
int16_t WINAPI tvGetLogFileName(int32_t hCon, int16_t size, char* buffer);
int16_t WINAPI tvGetPortName(int32_t hCon, int16_t size, char* buffer);
int16_t WINAPI tvGetPortType(int32_t hCon, int16_t size, char* buffer);
int16_t WINAPI tvGetVersion(int32_t hCon, int16_t size, char* buffer);
int16_t WINAPI tvGetPhonebookEntry(int32_t hCon, int16_t index, int16_t size, char* buffer);
int16_t WINAPI tvGetSelectedPhonebookEntry(int32_t hCon, int16_t index, int16_t size, char* buffer);
int16_t WINAPI tvGetSessionDataString(int32_t hCon, int16_t index, int16_t size, char* buffer);
int16_t WINAPI tvGetXferDirectory(int32_t hCon, int16_t direction, int16_t size, char* buffer);
int16_t WINAPI tvGetXferDropList(int32_t hCon, int16_t index, int16_t size, char* buffer);
int16_t WINAPI tvGetXferSendList(int32_t hCon, int16_t index, int16_t size, char* buffer);
int16_t WINAPI tvGetRuntimeValue(int32_t hCon, int16_t kind, int16_t prompt, int16_t size, char* buffer);
int16_t WINAPI tvGetTextFromScreen(int32_t hCon, int16_t row, int16_t column, int16_t size, char* buffer);
/* After OK or Yes the buffer holds the byte 1, then the reply and "\r" when one was asked for. */
int16_t WINAPI tvMessageBox(int32_t hCon, const char* caption, const char* text, int16_t size, char* buffer,
                            int16_t style);

/* ---- functions with logic of their own ---- */
int16_t WINAPI tvGetAsciiSettings(int32_t hCon, int16_t count, int16_t* values);
int16_t WINAPI tvSetAsciiSettings(int32_t hCon, int16_t count, const int16_t* values);
int16_t WINAPI tvGetConnectionStatus(int32_t hCon);
int16_t WINAPI tvWaitForConnection(int32_t hCon, int16_t status, int32_t milliseconds);
/* strings: count texts one after another, each ended by a NUL. */
int16_t WINAPI tvWaitForString(int32_t hCon, int16_t count, const char* strings, int32_t milliseconds);
int16_t WINAPI tvWaitForPrompt(int32_t hCon, int16_t count, const char* strings, int32_t value,
                               int32_t milliseconds);
/* buffer: room for 252 characters; the text is not terminated; the result is its length. */
int16_t WINAPI tvGetInput(int32_t hCon, int16_t a, int16_t b, int32_t c, int32_t d, char* buffer);
int16_t WINAPI tvSetSession(int32_t hCon, int32_t session);
int16_t WINAPI tvGetPortPrefs(int32_t hCon, int16_t size1, char* type, int16_t size2, char* name, int16_t size3,
                              char* device);
int16_t WINAPI tvXferSend(int32_t hCon, const char* file, int16_t wait);
/* files: ended by a null pointer. */
int16_t WINAPI tvXferSendList(int32_t hCon, const char* const* files, int16_t wait);
int16_t WINAPI tvXferSendBatch(int32_t hCon, const char* listFile, int16_t wait);

#ifdef __cplusplus
}
#endif

#endif
