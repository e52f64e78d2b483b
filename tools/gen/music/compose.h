// The pieces of the pack, composed from their plans: a key and mode, a tempo, chord
// progressions for the verse and the chorus, a groove, and a seed for the melodic motifs.
#pragma once
#include <string>
#include <vector>

#include "s3m_writer.h"

struct PiecePlan {
    std::string file;  // member name, e.g. music\mainthm.s3m
    std::string title; // song title (28 characters at most)
    int root;          // tonic, as an S3M note number (octave * 12 + semitone), around octave 5
    std::vector<int> scale;
    int tempo, speed;
    std::vector<int> verse, chorus, bridge; // chord degrees, one per bar (4 or 8)
    int groove;        // drum and bass style 0-3
    int lead;          // instrument of the melody
    int flavour;       // shades the instrument set
    unsigned seed;
};

std::vector<PiecePlan> piece_plans();
S3mSong compose(const PiecePlan &plan);
