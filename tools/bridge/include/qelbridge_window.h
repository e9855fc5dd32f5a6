/* The window protocol of the external interface tool with outside
 * applications: the hidden window's class, its message numbers and the
 * dwData codes of WM_COPYDATA in both directions. Plain C, so that an outside
 * application can include it. */
#ifndef QELBRIDGE_WINDOW_H
#define QELBRIDGE_WINDOW_H

/* The class (and only window) an application looks for. */
#define EXAPI_WINDOW_CLASS "_QEL_EXAPI"

/* Window messages to the hidden window. */
#define EXAPI_WM_PING 3524            /* answers 32 */
#define EXAPI_WM_SETUP_ENDED 3525     /* posted by the tool to itself */
#define EXAPI_WM_SEND_VALUE 3526      /* lParam: a value for the host */
#define EXAPI_WM_UNINSTALL_FAILED 3527 /* wParam 6996: no box */
#define EXAPI_WM_APP_ENDED 3528       /* posted by the tool to itself; lParam: install session id */
#define EXAPI_WM_END_SESSION 3623     /* sign off; answers 1 */
#define EXAPI_WM_QUIT_CLIENT 3624     /* close the client; answers 1 */
#define EXAPI_WM_IS_ONLINE 3625       /* answers 1 online, 0 offline */
#define EXAPI_WM_APP_ALIVE 3626       /* posted by the watch timer */
#define EXAPI_WM_GET_APP_PATH 5424    /* wParam: the application's window; lParam: application id */

#define EXAPI_PING_ANSWER 32
#define EXAPI_NO_UNINSTALL_BOX 6996

/* dwData of WM_COPYDATA. */
#define EXAPI_CD_ATTACH 5425          /* to the tool: u32 -, u32 key (a watched process id), u32 -, u32 flags */
#define EXAPI_CD_APP_PATH 5350        /* to the application: its folder, NUL-terminated */
#define EXAPI_CD_LAUNCH_ARGS 5345     /* to the application: the session's launch text */
#define EXAPI_CD_NOTIFY_4 5346        /* to the application: client events (no data) */
#define EXAPI_CD_NOTIFY_OFFLINE 5347
#define EXAPI_CD_NOTIFY_58 5348
#define EXAPI_CD_NOTIFY_59 5349

#define EXAPI_ATTACH_SIZE 16

#endif
