// The private profile: values of raw bytes under an application name and a
// key, kept in a text file with one "[application]" section per name and one
// "key=HEX" line per value, so every size and byte survives. Written
// atomically at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pf {

struct Profile;
// Opens (reads) the file; a missing or unreadable file is an empty profile.
Profile* OpenProfile(const std::string& path);
// Copies at most `size` bytes of the value into `buffer`; returns the number
// of bytes the value holds, or -1 when the key is missing.
long ReadProfileData(Profile* profile, const std::string& app, const std::string& key, void* buffer, size_t size);
void WriteProfileData(Profile* profile, const std::string& app, const std::string& key, const void* data, size_t size);
// Writes the file back when something changed (through a temporary file
// renamed over it; a failure leaves the old file) and frees the profile.
void CloseProfile(Profile* profile);

// The directory of the running program, ending in "/".
std::string ProgramDirectory();
// Where `fileName` of the program directory lives: in `programDir` when that
// is a writable directory, otherwise in $XDG_CONFIG_HOME/korvel/ (default
// ~/.config/korvel/), which is created.
std::string ProfilePathFor(const std::string& programDir, const std::string& fileName);

}  // namespace pf
