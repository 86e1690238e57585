// 3D math of the render layer: the projection and clip globals, rotation matrices from angles,
// applying and composing transforms, the camera-space rule and the perspective projection.
#pragma once

#include "platform/types.h"

void Math3d_Startup();
void Math3d_Shutdown();

extern dword g_xOrigin;           // screen x of the optical axis, pixels
extern dword g_yOrigin;           // screen y of the optical axis, pixels
extern Scalar g_xProject;         // pixels per world unit at depth 1, horizontally
extern Scalar g_yProject;         // and vertically
extern Scalar g_nearClipDistance; // nearest depth drawn; always positive
extern Scalar g_farClipDistance;  // depth of the horizon
extern uword g_renderCount;       // render stamp; records keep the value of their last visit
extern Transform g_camToLocal;    // camera space to the frame of the model being drawn
extern Transform g_camToWorld;    // the current camera's to-world transform

// largest + (sum of the other two) / 4 of the absolute values: no square root.
Scalar Approx_Length(Scalar dx, Scalar dy, Scalar dz);

// The rotation Z·X·Y (row vectors: turn about z by rz, then x by rx, then y by ry) into m[9].
void Matrix_From_Angles(dword rx, dword ry, dword rz, Unit m[9]);

// r = p·M + t, the three products of each component summed at 32 bits and shifted once.
void Transform_Apply(const Transform* tr, const Vec* p, Vec* r);
// The inverse for a rotation: r = M·(p - t), row by row. Brings a point of tr's target frame
// back into tr's own frame (a world point into a model's coordinates).
void Transform_Apply_Inverse(const Transform* tr, const Vec* p, Vec* r);
// The same for a direction, which the translation does not move: r = M·n (a world normal
// into a model's coordinates). r may be n.
void Transform_Rotate_Inverse(const Transform* tr, const UVec* n, UVec* r);
// r = a then b: a child's to-parent a with its parent's to-world b gives the child's to-world.
// The translation goes through dmul_dword, as a coordinate times a Unit can exceed 32 bits.
// r may be a or b.
void Transform_Compose(const Transform* a, const Transform* b, Transform* r);
// The other way: a's frame seen from b's, r = a then b undone (the rotation times the transpose
// of b's, the translation a.t - b.t turned the same way), so that r then b gives a back. A
// child's to-world with its new parent's gives its to-parent; the camera's to-world with a
// model's gives the camera in the model's frame. r may be a or b.
void Transform_Relative(const Transform* a, const Transform* b, Transform* r);
// Camera-space position of a point of the model being drawn, through g_camToLocal.
void Transform_To_Camera(const Vec* p, Vec* c);

// Screen position of a camera-space point; z must be at least g_nearClipDistance.
void Project_Point(Scalar x, Scalar y, Scalar z, dword* sx, dword* sy);
