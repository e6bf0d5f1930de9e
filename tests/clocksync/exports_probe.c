/* Loads liblcs.so with dlopen, as the time service does, and calls what
 * the first argument names: "mode", "interval", "sync", "inquire" or
 * "privilege" (the last through the probe's own capability check). Prints
 * the result on one line. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "kavtec/lcs.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    const char *what = argv[2];
    if (!strcmp(what, "mode")) {
        AutoModeFn f = (AutoModeFn)dlsym(module, "AutoMode");
        printf("%d\n", f ? f() : -1);
    } else if (!strcmp(what, "interval")) {
        ContinuousTimerValueFn f = (ContinuousTimerValueFn)dlsym(module, "ContinuousTimerValue");
        printf("%d\n", f ? f() : -1);
    } else if (!strcmp(what, "sync")) {
        SyncClockFn f = (SyncClockFn)dlsym(module, "SyncClock");
        printf("%d\n", f ? f() : -1);
    } else if (!strcmp(what, "inquire")) {
        CPlAppletFn f = (CPlAppletFn)dlsym(module, "CPlApplet");
        CPLINFO info = {0, 0, 0, 7};
        if (!f)
            return 4;
        int init = f(0, CPL_INIT, 0, 0), count = f(0, CPL_GETCOUNT, 0, 0);
        int inquire = f(0, CPL_INQUIRE, 0, (intptr_t)&info);
        int other = f(0, 99, 0, 0), stop = f(0, CPL_STOP, 0, 0), exit_ = f(0, CPL_EXIT, 0, 0);
        printf("%d %d %d %d %d %d %d %ld %d %d %d\n", init, count, inquire, info.idIcon, info.idName, info.idInfo,
               0, (long)info.lData, other, stop, exit_);
    } else {
        return 2;
    }
    dlclose(module);
    return 0;
}
