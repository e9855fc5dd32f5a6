// Telephony (line devices, API version 1.4) as far as a modem driver uses
// it to borrow a serial port that the telephony service holds.
//
// Line device i is the i-th port (by number) that the platform maps in
// HKEY_LOCAL_MACHINE\Software\Qelora\Platform\Ports; its line name is
// "Modem on COMn". lineOpen opens the port; a pass-through call on the line
// lets lineGetID("comm/datamodem") hand out a duplicate of the port handle
// (the caller closes it), which ReadFile, WriteFile and the comm calls take.
// The device-specific part of the capabilities holds, 8 bytes in, the
// registry key "Software\Qelora\Platform\Lines\COMn" (under
// HKEY_LOCAL_MACHINE), where a value "AttachedTo" may name the port.
// Replies to asynchronous requests (LINE_REPLY) come through the callback
// from the calling thread's message loop.
//
// QelTapiHoldPort makes the telephony service hold a port, as it does for a
// modem it answers calls on: the port is opened (a direct CreateFile then
// fails with ERROR_ACCESS_DENIED), and a line opened on it works on a copy
// of that handle.
#pragma once

#include "windows.h"

typedef DWORD HLINEAPP, *LPHLINEAPP;
typedef DWORD HLINE, *LPHLINE;
typedef DWORD HCALL, *LPHCALL;

typedef void(CALLBACK* LINECALLBACK)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                                     DWORD_PTR param2, DWORD_PTR param3);

#define LINEERR_ALLOCATED 0x80000001
#define LINEERR_BADDEVICEID 0x80000002
#define LINEERR_BEARERMODEUNAVAIL 0x80000003
#define LINEERR_INCOMPATIBLEAPIVERSION 0x8000000C
#define LINEERR_INVALAPPHANDLE 0x80000014
#define LINEERR_INVALCALLHANDLE 0x80000018
#define LINEERR_INVALCALLSELECT 0x8000001B
#define LINEERR_INVALDEVICECLASS 0x80000023
#define LINEERR_INVALLINEHANDLE 0x8000002B
#define LINEERR_INVALMEDIAMODE 0x8000002F
#define LINEERR_INVALPARAM 0x80000032
#define LINEERR_INVALPOINTER 0x80000035
#define LINEERR_NOMEM 0x80000044
#define LINEERR_OPERATIONFAILED 0x80000048
#define LINEERR_OPERATIONUNAVAIL 0x80000049
#define LINEERR_RESOURCEUNAVAIL 0x8000004B
#define LINEERR_STRUCTURETOOSMALL 0x8000004D
#define LINEERR_UNINITIALIZED 0x80000050

#define LINE_REPLY 12

#define LINECALLPRIVILEGE_NONE 0x00000001
#define LINECALLPRIVILEGE_MONITOR 0x00000002
#define LINECALLPRIVILEGE_OWNER 0x00000004
#define LINEMEDIAMODE_UNKNOWN 0x00000002
#define LINEMEDIAMODE_INTERACTIVEVOICE 0x00000004
#define LINEMEDIAMODE_DATAMODEM 0x00000010
#define LINEBEARERMODE_VOICE 0x00000001
#define LINEBEARERMODE_DATA 0x00000010
#define LINEBEARERMODE_PASSTHROUGH 0x00000040
#define LINECALLSELECT_LINE 0x00000001
#define LINECALLSELECT_ADDRESS 0x00000002
#define LINECALLSELECT_CALL 0x00000004
#define STRINGFORMAT_ASCII 0x00000001
#define STRINGFORMAT_BINARY 0x00000004
#define LINEADDRESSMODE_ADDRESSID 0x00000001

typedef struct linedialparams_tag {
  DWORD dwDialPause;
  DWORD dwDialSpeed;
  DWORD dwDigitDuration;
  DWORD dwWaitForDialtone;
} LINEDIALPARAMS, *LPLINEDIALPARAMS;

typedef struct varstring_tag {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwStringFormat;
  DWORD dwStringSize;
  DWORD dwStringOffset;
} VARSTRING, *LPVARSTRING;

typedef struct lineextensionid_tag {
  DWORD dwExtensionID0;
  DWORD dwExtensionID1;
  DWORD dwExtensionID2;
  DWORD dwExtensionID3;
} LINEEXTENSIONID, *LPLINEEXTENSIONID;

typedef struct linedevcaps_tag {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwProviderInfoSize;
  DWORD dwProviderInfoOffset;
  DWORD dwSwitchInfoSize;
  DWORD dwSwitchInfoOffset;
  DWORD dwPermanentLineID;
  DWORD dwLineNameSize;
  DWORD dwLineNameOffset;
  DWORD dwStringFormat;
  DWORD dwAddressModes;
  DWORD dwNumAddresses;
  DWORD dwBearerModes;
  DWORD dwMaxRate;
  DWORD dwMediaModes;
  DWORD dwGenerateToneModes;
  DWORD dwGenerateToneMaxNumFreq;
  DWORD dwGenerateDigitModes;
  DWORD dwMonitorToneMaxNumFreq;
  DWORD dwMonitorDigitModes;
  DWORD dwGatherDigitsMinTimeout;
  DWORD dwGatherDigitsMaxTimeout;
  DWORD dwMedCtlDigitMaxListSize;
  DWORD dwMedCtlMediaMaxListSize;
  DWORD dwMedCtlToneMaxListSize;
  DWORD dwMedCtlCallStateMaxListSize;
  DWORD dwDevCapFlags;
  DWORD dwMaxNumActiveCalls;
  DWORD dwAnswerMode;
  DWORD dwRingModes;
  DWORD dwLineStates;
  DWORD dwUUIAcceptSize;
  DWORD dwUUIAnswerSize;
  DWORD dwUUIMakeCallSize;
  DWORD dwUUIDropSize;
  DWORD dwUUISendUserUserInfoSize;
  DWORD dwUUICallInfoSize;
  LINEDIALPARAMS MinDialParams;
  LINEDIALPARAMS MaxDialParams;
  LINEDIALPARAMS DefaultDialParams;
  DWORD dwNumTerminals;
  DWORD dwTerminalCapsSize;
  DWORD dwTerminalCapsOffset;
  DWORD dwTerminalTextEntrySize;
  DWORD dwTerminalTextSize;
  DWORD dwTerminalTextOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwLineFeatures;
} LINEDEVCAPS, *LPLINEDEVCAPS;

// The leading fields of the call parameters; callers may pass a larger
// block whose dwTotalSize says so.
typedef struct linecallparams_tag {
  DWORD dwTotalSize;
  DWORD dwBearerMode;
  DWORD dwMinRate;
  DWORD dwMaxRate;
  DWORD dwMediaMode;
  DWORD dwCallParamFlags;
  DWORD dwAddressMode;
  DWORD dwAddressID;
  LINEDIALPARAMS DialParams;
} LINECALLPARAMS, *LPLINECALLPARAMS;

typedef struct lineinitializeexparams_tag {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwOptions;
  HANDLE hEvent;
  DWORD dwCompletionKey;
} LINEINITIALIZEEXPARAMS, *LPLINEINITIALIZEEXPARAMS;

#define TAPI_API extern "C" __attribute__((visibility("default")))

TAPI_API LONG lineInitialize(LPHLINEAPP lineApp, HINSTANCE instance, LINECALLBACK callback, LPCSTR appName,
                             LPDWORD numDevs);
TAPI_API LONG lineInitializeEx(LPHLINEAPP lineApp, HINSTANCE instance, LINECALLBACK callback, LPCSTR appName,
                               LPDWORD numDevs, LPDWORD apiVersion, LPLINEINITIALIZEEXPARAMS params);
TAPI_API LONG lineShutdown(HLINEAPP lineApp);
TAPI_API LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD device, DWORD lowVersion, DWORD highVersion,
                                      LPDWORD apiVersion, LPLINEEXTENSIONID extensionId);
TAPI_API LONG lineGetDevCaps(HLINEAPP lineApp, DWORD device, DWORD apiVersion, DWORD extVersion, LPLINEDEVCAPS caps);
TAPI_API LONG lineOpen(HLINEAPP lineApp, DWORD device, LPHLINE line, DWORD apiVersion, DWORD extVersion,
                       DWORD_PTR callbackInstance, DWORD privileges, DWORD mediaModes, LPLINECALLPARAMS params);
TAPI_API LONG lineClose(HLINE line);
TAPI_API LONG lineSetStatusMessages(HLINE line, DWORD lineStates, DWORD addressStates);
// Returns a positive request id; LINE_REPLY follows through the callback.
TAPI_API LONG lineMakeCall(HLINE line, LPHCALL call, LPCSTR destAddress, DWORD countryCode, LPLINECALLPARAMS params);
TAPI_API LONG lineDrop(HCALL call, LPCSTR userUserInfo, DWORD size);
TAPI_API LONG lineGetID(HLINE line, DWORD addressId, HCALL call, DWORD select, LPVARSTRING deviceId,
                        LPCSTR deviceClass);

// The telephony service holds the port ("COMn") until QelTapiReleasePort.
// 1, or 0 when the port cannot be opened.
TAPI_API int QelTapiHoldPort(const char* port);
// 1, or 0 when the port was not held.
TAPI_API int QelTapiReleasePort(const char* port);

// A faulty telephony driver, for tests: from now on lineGetDevCaps reports
// these words in place of its own (a field of 0 keeps the true value),
// whatever buffer it was given; null restores the true figures.
typedef struct {
  DWORD usedSize;
  DWORD lineNameOffset, lineNameSize;
  DWORD devSpecificOffset, devSpecificSize;
} QelTapiCapsFault;
TAPI_API void QelTapiSetCapsFault(const QelTapiCapsFault* fault);
