#pragma once
// File access by DOS handle with a 16-bit status (0 = success, otherwise the
// DOS error code), transfers of whole 512-byte blocks, and the joining of a
// directory and a file name.
//
// Names are fixed-length texts passed whole (FixedText::view()); DOS is
// given the characters up to the first blank (or all of them) and a NUL, so
// a name cannot contain a blank.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int BLOCK_BYTES = 512;
// A block transfer moves at most 127 blocks: 512 * n must fit 16 bits.
inline constexpr int MAX_BLOCKS_PER_TRANSFER = 127;

// Creates (or truncates) the file, attributes 0. On failure the handle is
// unchanged and status is the DOS error code.
void CREATE_FILE(int16_t& handle, int16_t& status, std::string_view name);
// Opens an existing file for reading and writing.
void OPEN_FILE(int16_t& handle, int16_t& status, std::string_view name);
void CLOSE_FILE(int16_t handle, int16_t& status);
void DELETE_FILE(int16_t& status, std::string_view name);
// Positions the file at (high * 65536 + low) bytes from its start; both
// halves are taken as unsigned 16-bit words.
void SEEK_FILE(int16_t handle, int16_t& status, int16_t offset_high, int16_t offset_low);

// Reads n bytes (at most the buffer's size) at the file position. count is
// the number of bytes read, or the DOS error code when the read fails, as
// DOS returns it in one register.
void READ_BYTES(int16_t handle, int16_t& count, std::span<char> buffer, int16_t n);
// The same, with the DOS status apart so that a failure cannot pass for a
// short read: count is 0 when status is not 0.
void READ_BYTES(int16_t handle, int16_t& count, std::span<char> buffer, int16_t n, int16_t& status);
// Reads n runs of size bytes from the file position, each stride bytes
// after the start of the one before, into buffer one after the other (at
// most as many as the buffer holds): records spread over a file in one
// service. taken is the number of whole runs read, 0 when status is not 0;
// the position is left after the last run read.
void READ_SPACED(int16_t handle, int16_t& status, std::span<char> buffer, int16_t size, int32_t stride, int16_t n,
                 int16_t& taken);
// Writes n bytes (at most the buffer's size). count as for READ_BYTES.
void WRITE_BYTES(int16_t handle, int16_t& count, std::span<const char> buffer, int16_t n);
void WRITE_BYTES(int16_t handle, int16_t& count, std::span<const char> buffer, int16_t n, int16_t& status);

void FLUSH_DOS_BUFFERS();

// A whole-file rewrite goes to the program's temporary file beside the file
// (TEMPORARY_FILE_NAME in the same folder), which is written whole, checked,
// committed and closed, and then put in the file's place in one step, so
// that a kill or a full disc leaves the old file or the new one, never a
// mix. A temporary file left by a kill is deleted at the next start.
inline constexpr std::string_view TEMPORARY_FILE_NAME = "TYRVEN.$$$";
// result = the folder part of path (drive and directories, up to its last
// "\" or ":"), then TEMPORARY_FILE_NAME, blank-padded or cut.
void TEMPORARY_PATH_BESIDE(std::string_view path, std::span<char> result);

// Writes what the file holds to the disc itself, so that it survives a
// power cut from here on.
void COMMIT_FILE(int16_t handle, int16_t& status);
// Puts the file temp in the place of target in one step (target need not
// exist): the last step of a whole-file rewrite, which writes the new text
// aside under temp in target's folder, commits and closes it, then
// replaces. A failure at any step leaves the old target as it was.
void REPLACE_FILE(int16_t& status, std::string_view temp, std::string_view target);

// The whole name DOS gives the file (drive, folders, upper case:
// "C:\PAGE1.TXT" for "page1.txt"), as the user is told where a file went;
// the name as given when DOS cannot resolve it.
std::string full_file_name(std::string_view name);

// Block transfers, blocks of 512 bytes numbered from 1: the file is
// positioned at byte 512 * (first_block - 1) and 512 * n bytes move. status
// is 1 when fewer bytes than requested moved (end of file or DOS error),
// else 0. Writing past the end extends the file.
//
// Status is also 1, and nothing moves, for a request that cannot be
// carried out as asked: n outside 0 … 127, first_block below 1, or a buffer
// smaller than n blocks.
void READ_BLOCKS(int16_t handle, int16_t& status, std::span<char> buffer, int16_t first_block, int16_t n);
void WRITE_BLOCKS(int16_t handle, int16_t& status, std::span<const char> buffer, int16_t first_block, int16_t n);
// Sample records: 256 16-bit values per block, stored in the file as two's
// complement, low byte first, whatever the host's byte order.
void READ_BLOCKS(int16_t handle, int16_t& status, std::span<int16_t> buffer, int16_t first_block, int16_t n);
void WRITE_BLOCKS(int16_t handle, int16_t& status, std::span<const int16_t> buffer, int16_t first_block, int16_t n);

// Sample values from bytes as a data file holds them (two's complement,
// low byte first), whatever the host's byte order: values.size() values
// from the first 2 * values.size() bytes.
void decode_samples(std::span<const char> bytes, std::span<int16_t> values);

// result = directory without its trailing blanks, then name, blank-padded or
// cut to the result's length.
void JOIN_PATH(std::string_view directory, std::string_view name, std::span<char> result);

// A directory as DIR holds it, ended by "\\": one is appended after its last
// non-blank character when there is room; an all-blank one becomes "\\".
void end_with_backslash(std::span<char> directory);

// The longest data folder (DIR, drive and final "\\" included) that leaves
// room for every DOS name of 8 + 3 characters (12 with the point) in a
// 30-character file name: a longer one would cut "DEFAULT.TYV" into
// another file's name.
inline constexpr std::size_t DATA_FOLDER_ROOM = 30 - 12;
// True when the folder, without its trailing blanks, fits DATA_FOLDER_ROOM.
bool data_folder_fits(std::string_view folder);
// The message for a folder that does not fit: it names the folder.
std::string data_folder_too_long(std::string_view folder);
