// The listening bench's output: an aligned table per family and the worst
// value of every figure over all cases, so that two runs sit side by side.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace listen {

struct Column {
    const char* name;
    int precision;
};

class Table {
public:
    // Music's labels name two tracks, so its tables take a wider first column.
    Table(std::string title, std::vector<Column> columns, int label_width = 38)
        : title_(std::move(title)), columns_(std::move(columns)), label_width_(label_width) {}

    void print_header() const {
        std::printf("\n%s\n%-*s", title_.c_str(), label_width_, "case");
        for (const Column& column : columns_) {
            std::printf(" %*s", kWidth, column.name);
        }
        std::printf("\n");
    }

    // A missing figure (NaN) prints as "-".
    void print_row(const std::string& label, std::initializer_list<double> values) const {
        std::printf("%-*s", label_width_, label.c_str());
        auto column = columns_.begin();
        for (const double value : values) {
            if (std::isnan(value)) {
                std::printf(" %*s", kWidth, "-");
            } else {
                std::printf(" %*.*f", kWidth, column->precision, value);
            }
            ++column;
        }
        std::printf("\n");
    }

    [[nodiscard]] const std::string& title() const { return title_; }
    [[nodiscard]] const std::vector<Column>& columns() const { return columns_; }

private:
    static constexpr int kWidth = 8;
    std::string title_;
    std::vector<Column> columns_;
    int label_width_;
};

// Which end of a figure is the bad one.
enum class Worse { Higher, Lower, FartherFromZero };

class Summary {
public:
    void note(const std::string& figure, Worse worse, double value, const std::string& where) {
        if (std::isnan(value)) {
            return;
        }
        for (Entry& entry : entries_) {
            if (entry.figure == figure) {
                if (beats(worse, value, entry.value)) {
                    entry.value = value;
                    entry.where = where;
                }
                return;
            }
        }
        entries_.push_back({figure, value, where});
    }

    // Counts add up rather than keep the worst.
    void count(const std::string& figure, bool counted) {
        for (Entry& entry : entries_) {
            if (entry.figure == figure) {
                entry.value += counted ? 1.0 : 0.0;
                return;
            }
        }
        entries_.push_back({figure, counted ? 1.0 : 0.0, "count"});
    }

    // In the order of the figures' numbers, which lead their names.
    void print() const {
        std::vector<Entry> entries = entries_;
        std::ranges::stable_sort(
            entries, {}, [](const Entry& entry) { return std::atoi(entry.figure.c_str()); });
        std::printf("\nWORST OVER ALL\n");
        for (const Entry& entry : entries) {
            std::printf("%-44s %10.3f   %s\n", entry.figure.c_str(), entry.value,
                        entry.where.c_str());
        }
    }

private:
    struct Entry {
        std::string figure;
        double value;
        std::string where;
    };

    static bool beats(Worse worse, double value, double current) {
        switch (worse) {
            case Worse::Higher: return value > current;
            case Worse::Lower: return value < current;
            case Worse::FartherFromZero: return std::fabs(value) > std::fabs(current);
        }
        return false;
    }

    std::vector<Entry> entries_;
};

}  // namespace listen
