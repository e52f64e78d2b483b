// The synthesised instruments of the pack's music: 8-bit samples with their loops and tuning.
#pragma once
#include "s3m_writer.h"

enum Instrument {
    INST_LEAD = 1, // sustained lead, looped
    INST_BELL,     // FM bell, decays
    INST_BASS,     // warm bass, looped
    INST_PAD,      // slow chorus pad, looped
    INST_KICK,
    INST_SNARE,
    INST_HAT,
    INST_PLUCK,    // plucked string for arpeggios
    INST_CRASH,
    INST_COUNT = INST_CRASH
};

// The instrument set; `flavour` (0-4) shades the lead and the pad so that pieces differ.
std::vector<S3mSample> make_instruments(int flavour);
