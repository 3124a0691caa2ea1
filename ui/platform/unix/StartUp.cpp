/*
 * Writes the command line's answer in the locale's encoding and flushes it at once.
 */
#include "StartUp.h"

#include <QString>

#include <cstdio>

bool DefaultPlatformNeedsDisplay() {
    return true;
}

void ShowCommandLineAnswer(const QString& Text, bool Error) {
    std::FILE* Stream = Error ? stderr : stdout;
    std::fputs(Text.toLocal8Bit().constData(), Stream);
    std::fflush(Stream);
}
