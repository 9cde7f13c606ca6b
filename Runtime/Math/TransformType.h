#pragma once
// Classification of a transform's scale, as bits. A transform computes it
// from its local scale and ORs it up the father chain for its world matrix;
// box transforms use it to pick the cheap path when there is no scale.

enum TransformType
{
    kNoScaleTransform = 1,         // every scale component within 1e-4 of 1
    kUniformScaleTransform = 2,    // all equal within 1e-4, positive, not 1
    kNonUniformScaleTransform = 4, // components differ, or are equal and not positive
    kOddNegativeScaleTransform =
        8, // local: some component <= 0 (with 4); world: an odd number of mirrored axes
};

inline bool HasScale(int transformType)
{
    return (transformType & (kUniformScaleTransform | kNonUniformScaleTransform)) != 0;
}
