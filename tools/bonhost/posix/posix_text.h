// The system's words for an error number, as bonhost quotes them.
#pragma once

#include <string>

namespace bonhost {

// "No such file or directory (error 2)"
std::string SystemErrorText(int code);

}  // namespace bonhost
