#pragma once
// What the library's node files include: the toolkit that every plug-in has
// (ordwyn/Toolkit.h) and the library's own catalogue, which plug-ins do not see.
#include "ordwyn/Catalogue.h"
#include "ordwyn/Toolkit.h"
