#pragma once
// The stop on an unrecoverable error: the graphics workstations that are
// open are closed (so that the text screen shows), the message is written as
// one line on the DOS console and the program ends with exit code 1.
#include <string_view>

[[noreturn]] void FATAL_ERROR(std::string_view message);
