// What a failing picture test leaves behind to look at: PNGs and traces in
// a folder of its own, build/test-artifacts/<Suite>.<Test>/ (or under
// $KELVANE_TEST_ARTIFACTS when set), so that its failure message can name
// the files.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::test {

// The running test's folder, made when missing.
std::string ArtifactDir();

// Writes `width` x `height` pixels (0x00RRGGBB, rows `stride` pixels apart)
// as <ArtifactDir>/<name> in PNG; returns the path written, or an empty
// string (with the reason on standard error) when it could not be.
std::string WriteArtifactPng(const std::string& name, const std::uint32_t* pixels, int width,
                             int height, int stride);

// Writes `text` as <ArtifactDir>/<name>; returns the path, or empty.
std::string WriteArtifactText(const std::string& name, const std::string& text);

}  // namespace kelvane::test
