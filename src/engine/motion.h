// Motion records (engine layer): per-frame kinematics of a group's pos, offset or angles, a
// value, velocity, acceleration and jerk per axis in Acc fixed point.
#pragma once

#include "platform/types.h"

struct Group;
struct Stack;

void Motion_Startup();
void Motion_Shutdown();

// Which group field a record drives: the index into Group::m.
constexpr udword MOTION_POS = 0x00;
constexpr udword MOTION_OFFSET = 0x01;
constexpr udword MOTION_ANGLES = 0x02;
// Which row of v is meant.
constexpr udword MOTION_VALUE = 0x00;
constexpr udword MOTION_VELOCITY = 0x04;
constexpr udword MOTION_ACCELERATION = 0x08;
constexpr udword MOTION_JERK = 0x0C;
// Which components Motion_Set writes; none means all three.
constexpr udword MOTION_X = 0x10;
constexpr udword MOTION_Y = 0x20;
constexpr udword MOTION_Z = 0x40;

struct Motion
{
    Scalar* dest; // three consecutive dwords
    Acc v[12];    // entry row * 3 + axis: values, velocities, accelerations, jerks
};

extern Stack* g_motionStack;

Motion* Motion_Assign(Scalar* dest);
void Motion_Deassign(Motion* m);
void Motion_Step(Motion* m);
void Motion_Make_Mobile(Group* g, udword type);
void Motion_Cancel(Group* g, udword type);
void Motion_Set(Group* g, udword type, Acc x, Acc y, Acc z);
void Motion_Read(Group* g, udword type, Acc* x, Acc* y, Acc* z);
// Moves the group along its own axes (its toParent rows).
void Motion_Move_Group(Group* g, Scalar x, Scalar y, Scalar z);
