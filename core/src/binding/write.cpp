#include "binding/write.h"

#include <cstring>
#include <string>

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

BindingResult<napi_value> write_float32_array(napi_env env, cadral::SampleVector samples) {
    const std::size_t length = samples.size();
    napi_value buffer = nullptr;
    if (length == 0) {
        if (napi_status status = napi_create_arraybuffer(env, 0, nullptr, &buffer);
            status != napi_ok) {
            return fail(status, "Create external arraybuffer failed");
        }
    } else {
        auto* owned = new cadral::SampleVector(std::move(samples));
        napi_status status = napi_create_external_arraybuffer(
            env, owned->data(), length * sizeof(float),
            [](napi_env, void*, void* hint) { delete static_cast<cadral::SampleVector*>(hint); },
            owned, &buffer);
        if (status == napi_no_external_buffers_allowed) {
            void* data = nullptr;
            status = napi_create_arraybuffer(env, length * sizeof(float), &data, &buffer);
            if (status == napi_ok) {
                std::memcpy(data, owned->data(), length * sizeof(float));
            }
            delete owned;
        } else if (status == napi_pending_exception) {
            // The host's entry check refused before it took the memory (so
            // does every completion while a Worker's environment is torn down).
            delete owned;
        }
        // On any other refusal the host may already have run the finaliser:
        // leaking is safer than freeing twice.
        if (status != napi_ok) {
            return fail(status, "Create external arraybuffer failed");
        }
    }
    napi_value array = nullptr;
    if (napi_status status =
            napi_create_typedarray(env, napi_float32_array, length, buffer, 0, &array);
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
