# stub: generated later
