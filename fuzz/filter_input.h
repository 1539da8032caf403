// Automation curves and filter stages from fuzz bytes: any point order,
// positions beyond 0..1, any frequencies, Qs and gains.
#pragma once

#include <vector>

#include "dsp/automation.h"
#include "fuzz_input.h"

namespace fuzz {

// Zero to six points in the order drawn, so positions may repeat, fall out of order or lie up to a
// quarter beyond either end of 0..1; shape is any integer 0..5 cast to CurveShape.
inline std::vector<cadral::AutomationPoint> curve(FuzzedDataProvider& data, float low, float high) {
    std::vector<cadral::AutomationPoint> points(data.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (cadral::AutomationPoint& point : points) {
        point.position = number<float>(data, -0.25f, 1.25f);
        point.value = number<float>(data, low, high);
        point.shape = static_cast<cadral::CurveShape>(data.ConsumeIntegralInRange<int>(0, 5));
    }
    return points;
}

// Up to `most` stages; frequency curves reach below zero and above 30000, and a progress curve is
// set only when the drawn bool is true, otherwise left as default.
inline std::vector<cadral::FilterStage> filter_stages(FuzzedDataProvider& data, std::size_t most) {
    std::vector<cadral::FilterStage> stages(data.ConsumeIntegralInRange<std::size_t>(0, most));
    for (cadral::FilterStage& stage : stages) {
        stage.frequency_automation = curve(data, -100.0f, 30000.0f);
        if (data.ConsumeBool()) {
            stage.progress_automation = curve(data, -0.5f, 1.5f);
        }
        stage.q = number<float>(data, 0.0f, 20.0f);
        stage.gain_db = number<float>(data, -60.0f, 60.0f);
        stage.kind = static_cast<cadral::FilterKind>(data.ConsumeIntegralInRange<int>(0, 4));
    }
    return stages;
}

}  // namespace fuzz
