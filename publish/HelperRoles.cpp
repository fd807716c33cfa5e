#include "HelperRoles.h"
#include "OwnProcess.h"
#include "ShowLogReader.h"

std::optional<int> runHelperIfAsked (int argc, const char* const* argv)
{
    return OwnProcess::runIfAsked (argc, argv, {
        { ShowLogReader::roleName, "show log reader", ShowLogReader::serve },
    });
}
