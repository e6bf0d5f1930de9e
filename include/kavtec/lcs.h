/* The time applet module liblcs.so: its four exports.
 *
 *   SyncClock            one synchronization run with the stored settings;
 *                        1 while the network works, 0 when a socket could
 *                        not be created (stop continuous updates then).
 *   AutoMode             the stored "Automatic" value: 0 manual, 1 once at
 *                        system start-up, 2 continuously (0 when missing).
 *   ContinuousTimerValue the interval between runs in continuous mode, in
 *                        milliseconds: "Accuracy" (1000 when missing, at
 *                        least 10) times 43200.
 *   CPlApplet            the Control Panel entry point.
 *
 * The time service lcsserv and the program lcs load the module with dlopen
 * and take these by name. */
#ifndef KAVTEC_LCS_H
#define KAVTEC_LCS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CPL_INIT = 1,
    CPL_GETCOUNT = 2,
    CPL_INQUIRE = 3,
    CPL_SELECT = 4,
    CPL_DBLCLK = 5,
    CPL_STOP = 6,
    CPL_EXIT = 7
};

/* Filled by CPL_INQUIRE (lParam2 points at it): resource numbers of the
 * icon, the name and the description, and the applet's data. */
typedef struct CPLINFO {
    int32_t idIcon;
    int32_t idName;
    int32_t idInfo;
    intptr_t lData;
} CPLINFO;

typedef int32_t (*SyncClockFn)(void);
typedef int32_t (*AutoModeFn)(void);
typedef int32_t (*ContinuousTimerValueFn)(void);
/* hwndCPl: the Control Panel's window (0 for none). */
typedef int32_t (*CPlAppletFn)(uintptr_t hwndCPl, uint32_t message, intptr_t lParam1, intptr_t lParam2);

#ifdef __cplusplus
}
#endif

#endif
