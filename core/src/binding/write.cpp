#include "binding/write.h"

#include <cstring>
#include <string>

// libuv's, exported by the host.
extern "C" uv_loop_s* uv_default_loop();

namespace binding {

BindingResult<napi_value> write_f64(napi_env env, double value) {
    napi_value result = nullptr;
    if (napi_status status = napi_create_double(env, value, &result); status != napi_ok) {
        return fail(status, "Cannot convert a 64-bit float to a JavaScript number");
    }
    return result;
}

BindingResult<napi_value> write_u32(napi_env env, std::uint32_t value) {
    napi_value result = nullptr;
    if (napi_status status = napi_create_uint32(env, value, &result); status != napi_ok) {
        return fail(status, "Cannot convert an unsigned 32-bit integer to a JavaScript number");
    }
    return result;
}

BindingResult<napi_value> write_bool(napi_env env, bool value) {
    napi_value result = nullptr;
    if (napi_status status = napi_get_boolean(env, value, &result); status != napi_ok) {
        return fail(status, "Cannot convert a boolean to a JavaScript boolean");
    }
    return result;
}

BindingResult<napi_value> write_string(napi_env env, std::string_view text) {
    napi_value result = nullptr;
    if (napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &result);
        status != napi_ok) {
        return fail(status, "Cannot convert an owned text to a JavaScript string");
    }
    return result;
}

namespace {

// Memory that V8 owns, holding a copy of the samples.
BindingResult<napi_value> copied_arraybuffer(napi_env env, std::span<const float> samples) {
    napi_value buffer = nullptr;
    void* data = nullptr;
    if (napi_status status = napi_create_arraybuffer(env, samples.size_bytes(), &data, &buffer);
        status != napi_ok) {
        return fail(status, "Create external arraybuffer failed");
    }
    if (!samples.empty()) {
        std::memcpy(data, samples.data(), samples.size_bytes());
    }
    return buffer;
}

// The samples' own memory, freed by the array buffer's finaliser.
BindingResult<napi_value> external_arraybuffer(napi_env env, cadral::SampleVector samples) {
    auto* owned = new cadral::SampleVector(std::move(samples));
    napi_value buffer = nullptr;
    napi_status status = napi_create_external_arraybuffer(
        env, owned->data(), owned->size() * sizeof(float),
        [](napi_env, void*, void* hint) { delete static_cast<cadral::SampleVector*>(hint); }, owned,
        &buffer);
    if (status == napi_ok) {
        return buffer;
    }
    if (status == napi_no_external_buffers_allowed) {
        BindingResult<napi_value> copy = copied_arraybuffer(env, *owned);
        delete owned;
        return copy;
    }
    if (status == napi_pending_exception) {
        // The host's entry check refused before it took the memory (so does
        // every completion while a Worker's environment is torn down).
        delete owned;
    }
    // On any other refusal the host may already have run the finaliser:
    // leaking is safer than freeing twice.
    return fail(status, "Create external arraybuffer failed");
}

// The host frees external memory when the environment that made it ends,
// even where ArrayBuffer.prototype.transfer() has moved it to a buffer that
// another thread holds. Only the main thread's environment, on libuv's
// default loop, ends after every other one (it stops them first) and with
// the process.
bool ends_with_the_process(napi_env env) {
    uv_loop_s* loop = nullptr;
    return napi_get_uv_event_loop(env, &loop) == napi_ok && loop == uv_default_loop();
}

}  // namespace

BindingResult<napi_value> write_float32_array(napi_env env, cadral::SampleVector samples) {
    const std::size_t length = samples.size();
    BindingResult<napi_value> buffer = length > 0 && ends_with_the_process(env)
                                           ? external_arraybuffer(env, std::move(samples))
                                           : copied_arraybuffer(env, samples);
    if (!buffer) {
        return fail(std::move(buffer.error()));
    }
    napi_value array = nullptr;
    if (napi_status status =
            napi_create_typedarray(env, napi_float32_array, length, *buffer, 0, &array);
        status != napi_ok) {
        return fail(status, "Create TypedArray failed");
    }
    return array;
}

BindingResult<napi_value> write_object(napi_env env, std::span<const Property> properties) {
    napi_value object = nullptr;
    if (napi_status status = napi_create_object(env, &object); status != napi_ok) {
        return fail(status, "Failed to create object");
    }
    std::vector<napi_property_descriptor> descriptors;
    descriptors.reserve(properties.size());
    for (const Property& property : properties) {
        descriptors.push_back({property.key, nullptr, nullptr, nullptr, nullptr, property.value,
                               napi_default_jsproperty, nullptr});
    }
    if (napi_status status =
            napi_define_properties(env, object, descriptors.size(), descriptors.data());
        status != napi_ok) {
        return fail(status, "Failed to define properties");
    }
    return object;
}

BindingResult<napi_value> ObjectWriter::finish() {
    if (error_) {
        return fail(std::move(*error_));
    }
    return write_object(env_, properties_);
}

BindingError array_creation_error(napi_status status) {
    return BindingError(status, "Failed to create napi Array");
}

BindingError array_store_error(napi_status status, std::uint32_t index) {
    return BindingError(status, "Failed to set element with index `" + std::to_string(index) + "`");
}

}  // namespace binding
