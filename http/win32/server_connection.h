// The connect routine under the path the Windows benchmarks include it by.
#pragma once

#include <winsock2.h>

#include "http/server_connection.h"
