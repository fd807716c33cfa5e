#include "HelperRoles.h"
#include "LogFileProcess.h"
#include "OwnProcess.h"

std::optional<int> runHelperIfAsked (int argc, const char* const* argv)
{
    return OwnProcess::runIfAsked (argc, argv, {
        LogFileProcess::role,
    });
}
