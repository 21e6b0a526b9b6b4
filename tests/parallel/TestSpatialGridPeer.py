#!/usr/bin/python3
# Neighbours within a radius with scipy's cKDTree for TestSpatialGrid.cpp.
# Usage: TestSpatialGridPeer.py RADIUS POINTS
# POINTS: float32 x, y, z triples. Prints one line per point: the sorted
# indices of the points within RADIUS (the point itself included).
import sys

import numpy as np
from scipy.spatial import cKDTree

radius, path = float(sys.argv[1]), sys.argv[2]
with open(path, 'rb') as f:
    points = np.frombuffer(f.read(), dtype=np.float32).reshape(-1, 3).astype(np.float64)
tree = cKDTree(points)
for neighbours in tree.query_ball_point(points, radius):
    print(' '.join(str(i) for i in sorted(neighbours)))
