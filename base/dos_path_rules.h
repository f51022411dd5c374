#pragma once
// Whether DOS can hold a path's names, so that a name typed by the user is
// refused with that reason before anything is closed or created: each
// folder and the file name 1-8 characters, optionally a '.' and 1-3 more,
// of letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~, and none a
// reserved device name (CON, NUL, PRN, AUX, LPT1-3, COM1-4, CLOCK$).
#include <string>
#include <string_view>

// The first name of path (up to its first blank, after a drive "X:") that
// DOS cannot hold (the whole path for an empty name between two "\"), or
// empty when every one is valid. "." and ".." pass.
std::string INVALID_DOS_NAME(std::string_view path);
