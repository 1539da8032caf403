// Owning handle of a Node-API reference; deleted on the JavaScript thread it
// was made on.
#pragma once

#include <node_api.h>

#include <utility>

namespace binding {

class Reference {
public:
    // Takes a strong reference (count 1) to the value; empty when the host refuses.
    static napi_status create(napi_env env, napi_value value, Reference& out);

    Reference() = default;
    Reference(Reference&& other) noexcept
        : env_(std::exchange(other.env_, nullptr)), ref_(std::exchange(other.ref_, nullptr)) {}
    Reference& operator=(Reference&& other) noexcept;
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    ~Reference() { reset(); }

    napi_env env() const { return env_; }
    // The referenced value, or nullptr when the host cannot give it.
    napi_value value() const;

private:
    void reset();

    napi_env env_ = nullptr;
    napi_ref ref_ = nullptr;
};

}  // namespace binding
