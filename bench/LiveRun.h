#pragma once

// The simulation as the measured reference programs run it: the settings their options give,
// and one particle stepped on the primary screen, as the program's own run steps it.

#include "LiveProbe.h"
#include "Particle.h"
#include "Random.h"
#include "Settings.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdint>

/// The primary screen's size (logical pixels), which the reference programs' windows fill.
inline TScreenSize PrimaryScreenSize() {
    const QRect Geometry = QGuiApplication::primaryScreen()->geometry();
    return TScreenSize{Geometry.width(), Geometry.height()};
}

class TLiveRun {
public:
    TLiveRun(const TLiveOptions& Options, TScreenSize Screen)
        : FScreen(Screen), FRandom(Options.Seed) {
        FSettings.PotKind = static_cast<std::uint8_t>(Options.Kind);
        FSettings.Colored = Options.Colored;
        FSettings.LeaveTrace = Options.Trace;
        FSettings.Radius = Options.Radius;
        // As the dialog takes it: the simulation keeps the mass times 100.
        FSettings.Mass = Options.Mass * 100;
        const std::int32_t Mass = FSettings.Mass;
        FState = InitialState(FSettings, FScreen, FRandom);
        FSettings.Mass = Mass;
    }

    const TSettings& Settings() const { return FSettings; }
    /// One tick: what to erase and draw.
    TTickPaint Step() { return Tick(FState, FSettings, FScreen, TArrowKeys(), FRandom); }

private:
    TSettings FSettings;
    TScreenSize FScreen;
    TRandom FRandom;
    TParticle FState;
};
