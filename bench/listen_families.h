// The families of the listening bench, one source file each; the sanity
// family runs a few identity cases of the families that have them.
#pragma once

#include <string>

#include "listen_report.h"

namespace listen {

// The folder of WAV files the music family reads; empty: no music.
struct Options {
    std::string music;
};

void sides_family(Summary& summary, const Options& options);
void flam_family(Summary& summary, const Options& options);
void splices_family(Summary& summary, const Options& options);
void tones_family(Summary& summary, const Options& options);
void peaks_family(Summary& summary, const Options& options);
void nonfinite_family(Summary& summary, const Options& options);
void ceiling_family(Summary& summary, const Options& options);
void first_hit_family(Summary& summary, const Options& options);
void end_family(Summary& summary, const Options& options);
void music_family(Summary& summary, const Options& options);

// The first-hit figures, which the music family prints too.
struct FirstHit;
extern const Table kFirstHitTable;
void print_first_hit(const std::string& label, const FirstHit& hit, const Table& table);
void note_first_hit(Summary& summary, const std::string& label, const FirstHit& hit,
                    const std::string& material);

// The figures of the last second before the end splice, likewise.
struct EndSecond;
Table end_table(int label_width);
void print_end(const std::string& label, const EndSecond& end, const Table& table);
void note_end(Summary& summary, const std::string& label, const EndSecond& end,
              const std::string& material);

// Unstretched, unfiltered cases that must read as identity.
void sides_sanity();
void splices_sanity();
void tones_sanity();

}  // namespace listen
