/*
 * Moves one particle through a run in fixed time steps. InitialState fills the state once; each
 * Tick then turns the held keys and the field into a force, the force into acceleration, velocity
 * and position, and finishes with the wall bounce. The field force stays in the particle between
 * ticks because the next FieldForce call takes it as input. KeepInsideWalls works outside the
 * tick.
 */
#include "Particle.h"

#include "Errors.h"

TParticle InitialState(TSettings& Settings, TScreenSize Screen, TRandom& Rng) {
    TParticle P;
    P.FFrame = 0;
    Settings.Mass = 100;
    // The four draws stand in separate statements to fix their order. Reordering them, or nesting
    // them as call arguments, would change what a given seed produces.
    const double X = Rng.Random(Screen.W);
    const double Y = Rng.Random(Screen.H);
    P.FPosition = MakeVector(X, Y);
    // 0 to 0.059 per axis, so at most 0.059 * 20 = 1.18 pixels in the first tick before any force
    // acts.
    const double Vx = Rng.Random(60) / 1000.0;
    const double Vy = Rng.Random(60) / 1000.0;
    P.FVelocity = MakeVector(Vx, Vy);
    P.FAcceleration = MakeVector(0, 0);
    P.FKeyForce = MakeVector(0, 0);
    P.FForce = AddVectors(P.FKeyForce, P.FFieldForce);
    P.FAcceleration = ScaleVector(P.FForce, 1.0 / Settings.Mass);
    return P;
}

void ReadArrowKeys(TParticle& P, const TArrowKeys& Keys) {
    P.FUp = Keys.Up ? 1 : 0;
    P.FDown = Keys.Down ? 1 : 0;
    P.FLeft = Keys.Left ? 1 : 0;
    P.FRight = Keys.Right ? 1 : 0;
    // Y grows downward, so Down pushes positive and Up negative.
    P.FKeyForce = MakeVector(ArrowKeyForce * P.FRight - ArrowKeyForce * P.FLeft,
                             ArrowKeyForce * P.FDown - ArrowKeyForce * P.FUp);
}

void BounceOffWalls(TParticle& P, TScreenSize Screen) {
    // Written as "not inside" so that the tests are the same for every double, and asymmetric
    // on purpose: inside means 0 <= y <= H and 0 <= x <= W.
    TVector& Pos = P.FPosition;
    TVector& Vel = P.FVelocity;
    if (!(Pos.Y >= 0)) {
        Pos.Y = 1;
        Vel.Y = -Vel.Y;
        // The whole vector is damped, not just the flipped part: (1, -2) at the top becomes (0.9,
        // 1.8). A corner hit passes two tests and keeps 0.81.
        Vel = ScaleVector(Vel, BounceDamping);
    }
    if (!(Screen.H >= Pos.Y)) {
        Pos.Y = Screen.H - 1;
        Vel.Y = -Vel.Y;
        Vel = ScaleVector(Vel, BounceDamping);
    }
    if (!(Pos.X >= 0)) {
        Pos.X = 1;
        Vel.X = -Vel.X;
        Vel = ScaleVector(Vel, BounceDamping);
    }
    if (!(Screen.W >= Pos.X)) {
        Pos.X = Screen.W - 1;
        Vel.X = -Vel.X;
        Vel = ScaleVector(Vel, BounceDamping);
    }
}

void KeepInsideWalls(TParticle& P, TScreenSize Screen) {
    // The same tests and places as BounceOffWalls; only the velocity's direction is looked at,
    // since the particle may be on its way back already.
    TVector& Pos = P.FPosition;
    TVector& Vel = P.FVelocity;
    // Component refers into Vel itself, so the flip is already in place when the vector is scaled.
    const auto Reflect = [&Vel](double& Component) {
        Component = -Component;
        Vel = ScaleVector(Vel, BounceDamping);
    };
    if (!(Pos.Y >= 0)) {
        Pos.Y = 1;
        if (Vel.Y < 0)
            Reflect(Vel.Y);
    }
    if (!(Screen.H >= Pos.Y)) {
        Pos.Y = Screen.H - 1;
        if (Vel.Y > 0)
            Reflect(Vel.Y);
    }
    if (!(Pos.X >= 0)) {
        Pos.X = 1;
        if (Vel.X < 0)
            Reflect(Vel.X);
    }
    if (!(Screen.W >= Pos.X)) {
        Pos.X = Screen.W - 1;
        if (Vel.X > 0)
            Reflect(Vel.X);
    }
}

TTickPaint Tick(TParticle& P, const TSettings& Settings, TScreenSize Screen, const TArrowKeys& Keys,
                TRandom& Rng) {
    ReadArrowKeys(P, Keys);
    P.FFieldForce = FieldForce(Settings.PotKind, P.FPosition, Screen, P.FFieldForce, Rng);
    // Drops only the push; the key flags stored by ReadArrowKeys stay.
    if (!Settings.ArrowForces)
        P.FKeyForce = MakeVector(0, 0);
    P.FForce = AddVectors(P.FKeyForce, P.FFieldForce);
    // The forces are already updated here, but velocity and position are not.
    if (Settings.Mass == 0)
        throw SimulationError("Floating point division by zero");
    P.FAcceleration = ScaleVector(P.FForce, 1.0 / Settings.Mass);
    // Velocity comes first, so the move below uses the new velocity rather than the old one.
    P.FVelocity = AddVectors(P.FVelocity, ScaleVector(P.FAcceleration, TimeStep));

    TTickPaint Paint;
    if (!Settings.LeaveTrace) {
        Paint.Erase = true;
        // Must be taken before the position changes.
        Paint.ErasePoint = RoundVector(P.FPosition);
    }
    P.FPosition = AddVectors(P.FPosition, ScaleVector(P.FVelocity, TimeStep));
    Paint.DrawPoint = RoundVector(P.FPosition);
    // NextColor advances FFrame, so the frame counter stands still while Colored is off.
    Paint.DrawColor = Settings.Colored ? NextColor(P.FFrame) : clWhite;

    BounceOffWalls(P, Screen);
    return Paint;
}
