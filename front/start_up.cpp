// front/start_up.cpp - the start-up of the archiver's programs.
#include "front/start_up.h"

#include "base/messages.h"
#include "front/banner.h"
#include "front/run_settings.h"
#include "platform/platform.h"

void initDefaults() {
    // Installed before resetSettings, because that makes text copies of the defaults and may
    // already run out of memory.
    installOutOfMemoryHandler(onOutOfMemory);
    resetSettings();
    bannerPrinter = printBanner;
    installSignalHandlers(onBreak, onTerminate);
    // Output redirected to a file or pipe keeps its normal buffering.
    if (stdoutIsConsole()) makeStdoutUnbuffered();
}
