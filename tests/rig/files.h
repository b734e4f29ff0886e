// Whole files in and out, a text file's lines, and packets of every byte
// value, for the tests' and the bench's nodes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace rig {

std::string ReadAll(const std::filesystem::path& p);
void WriteAll(const std::filesystem::path& p, const std::string& bytes);
// The lines of a text file without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);
// Bytes of every value, in an order that has runs of the ZMODEM control
// characters (CAN, XON, XOFF, DLE, CR after @) as well as plain text; with
// telnet, runs of 0xFF too (what a telnet line doubles).
std::string BinaryPacket(size_t size, unsigned seed, bool telnet = false);

}  // namespace rig
