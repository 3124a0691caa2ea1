#pragma once

#include "Colors.h"
#include "Fields.h"
#include "Random.h"
#include "Settings.h"
#include "Vector.h"

#include <cstdint>

/// Simulated time units per tick: a velocity v moves the particle by TimeStep * v pixels.
inline constexpr double TimeStep = 20;
/// Fraction of the speed a bounce keeps (both components are damped).
inline constexpr double BounceDamping = 0.9;
/// Magnitude of the push of one held arrow key.
inline constexpr int ArrowKeyForce = 2;

/// The state of the one particle of a run.
struct TParticle {
    TVector FPosition;
    TVector FVelocity;
    TVector FAcceleration;
    TVector FForce;
    TVector FKeyForce;
    TVector FFieldForce;
    std::uint8_t FUp = 0;
    std::uint8_t FDown = 0;
    std::uint8_t FRight = 0;
    std::uint8_t FLeft = 0;
    std::int32_t FFrame = 0;
};

/// Which arrow keys are held at the moment a tick polls them.
struct TArrowKeys {
    bool Up = false;
    bool Down = false;
    bool Left = false;
    bool Right = false;
};

/// What a tick asks the window to paint, in this order: first the erase (if any) at the
/// position before the move, then the particle at its new position.
struct TTickPaint {
    bool Erase = false;
    TPoint ErasePoint;
    TPoint DrawPoint;
    TColor DrawColor = clWhite;
};

/// Sets up a new run on Screen: frame 0, Settings.Mass := 100, a random whole-pixel position,
/// a small random non-negative velocity and no forces.
TParticle InitialState(TSettings& Settings, TScreenSize Screen, TRandom& Rng);

/// Stores the held arrow keys and the force they make: 2 per key, opposite keys cancel.
void ReadArrowKeys(TParticle& P, const TArrowKeys& Keys);

/// Reflects the particle off the screen's edges, losing a tenth of its speed per bounce.
void BounceOffWalls(TParticle& P, TScreenSize Screen);

/// Brings a particle that lies beyond the walls (the screen has shrunk under it) back inside:
/// to where BounceOffWalls would put it, its velocity towards each wall it lay beyond reflected
/// and damped as a bounce does; a velocity that already points back inside is kept. A particle
/// inside is left as it is.
void KeepInsideWalls(TParticle& P, TScreenSize Screen);

/// One tick of the simulation with the fixed step. Throws SimulationError for a Mass of 0,
/// before the velocity or the position change.
TTickPaint Tick(TParticle& P, const TSettings& Settings, TScreenSize Screen, const TArrowKeys& Keys,
                TRandom& Rng);
