/*
 * Manages one strong napi_ref. create replaces what the target held only after the new reference
 * exists, moves hand the handle over and empty the source, and reset deletes the reference once
 * and clears both fields.
 */
#include "binding/reference.h"

namespace binding {

napi_status Reference::create(napi_env env, napi_value value, Reference& out) {
    napi_ref ref = nullptr;
    napi_status status = napi_create_reference(env, value, 1, &ref);
    if (status == napi_ok) {
        // On failure `out` keeps whatever reference it held before.
        out.reset();
        out.env_ = env;
        out.ref_ = ref;
    }
    return status;
}

Reference& Reference::operator=(Reference&& other) noexcept {
    if (this != &other) {
        reset();
        env_ = std::exchange(other.env_, nullptr);
        ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
}

napi_value Reference::value() const {
    napi_value value = nullptr;
    if (ref_ == nullptr || napi_get_reference_value(env_, ref_, &value) != napi_ok) {
        return nullptr;
    }
    return value;
}

void Reference::reset() {
    if (ref_ != nullptr) {
        napi_delete_reference(env_, ref_);
        ref_ = nullptr;
        env_ = nullptr;
    }
}

}  // namespace binding
