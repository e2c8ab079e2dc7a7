#pragma once
// PNG files of RGBA pictures (screenshots, and reading them back in tests).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine::sdl {

bool WritePng(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgba, int w, int h,
              std::string* error = nullptr);
bool ReadPng(const std::filesystem::path& file, std::vector<std::uint8_t>& rgba, int& w, int& h);

}  // namespace engine::sdl
