// The JavaScript class SystemMediaControls.
#pragma once

#include <node_api.h>

#include <memory>

#include "binding/error.h"
#include "controls/media_backend.h"

namespace quorvel::media {

// The native part of one instance: its backend from the constructor until
// stop or collection.
class MediaControls {
public:
    explicit MediaControls(std::unique_ptr<MediaBackend> backend) : backend_(std::move(backend)) {}
    ~MediaControls() { shutdown_and_drop_backend(); }

    MediaBackend* backend() const { return backend_.get(); }
    void shutdown_and_drop_backend();

private:
    std::unique_ptr<MediaBackend> backend_;
};

// The class with its constructor and the methods setState and stop.
binding::BindingResult<napi_value> define_system_media_controls_class(napi_env env);

}  // namespace quorvel::media
