#pragma once
// Host classes keep default visibility, so their type information is one
// and the same in the host and in every plug-in.
#define KORVEL_API __attribute__((visibility("default")))
