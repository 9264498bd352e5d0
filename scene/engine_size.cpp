/*
 * Works out the rotor housing's radius and eccentricity from a client size and stores both, with
 * that size, in the scene.
 */
#include <cstdint>

#include "mechanism/numeric.h"
#include "scene/clockwork.h"

using kelvane::ClampToInt;

void ComputeEngineSize(int width, int height, int factor, int* housingRadius,
                       int* eccentricity) {
  // Formed in 64 bits: half * factor can exceed int for large factors.
  const std::int64_t smaller = width < height ? width : height;
  const std::int64_t half = smaller / 2;
  // For 1920 x 1080 and factor 3, 540 * 3 / 9 gives 180, and 180 / 7 gives 25.
  const int radius = ClampToInt(half * factor / 9);
  *housingRadius = radius;
  *eccentricity = radius / 7;
}

void SetEngineSize(SceneState& state, int width, int height, int factor) {
  state.clientWidth = width;
  state.clientHeight = height;
  ComputeEngineSize(width, height, factor, &state.housingRadius,
                    &state.eccentricity);
}
