#pragma once
// Shared set-up of the store fuzz targets: a scratch data directory.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Made once, set as DataDir() and TempDir(); ends in "/".
const std::string& FuzzStoreDirectory();
void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);
void FuzzSetTimes(const std::string& path, time_t when);
