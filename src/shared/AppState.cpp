/*
 * current() gives the installed state, or a function-local spare when none is installed.
 */
#include "shared/AppState.h"

namespace {
AppState *s_installed = nullptr;
} // namespace

AppState &AppState::current()
{
    static AppState spare;
    return s_installed ? *s_installed : spare;
}

void AppState::install(AppState *state)
{
    s_installed = state;
}
