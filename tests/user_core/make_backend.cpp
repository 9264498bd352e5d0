// The core's test program runs over the in-memory window system.
#include <memory>

#include "platform/user/layer_state.h"
#include "tests/support/test_backend.h"

namespace kelvane::user {

std::unique_ptr<backend::Backend> MakeBackend() {
  return std::make_unique<kelvane::test::TestBackend>();
}

}  // namespace kelvane::user
