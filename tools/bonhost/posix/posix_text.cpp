/*
 * Joins the C library's text for an error number with the number.
 */
#include "tools/bonhost/posix/posix_text.h"

#include <cstring>

namespace bonhost {

std::string SystemErrorText(int code)
{
    return std::string(std::strerror(code)) + " (error " + std::to_string(code) + ")";
}

}  // namespace bonhost
