// The model word every model test of the tool sees after the port choice.
#pragma once

// Skeleton.ini [DEVICE_INFO] MODEL reduced to one of "P270", "K412", "K414", "K416": empty gives
// "P270"; otherwise the first of the four the value contains (with regard to case), "K414" when
// it contains none. Always returns 0.
int LoadModel();
