#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The baseline for F3: load a Graph.txt, build the graph, draw it at the drawing area's size and
save the picture, with numpy, networkx and matplotlib. Prints the median seconds of the runs.

Usage: pipeline.py Graph.txt [runs]
"""
import statistics
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import networkx as nx  # noqa: E402
import numpy as np  # noqa: E402


def once(path, out):
    matrix = np.loadtxt(path, skiprows=1, ndmin=2)
    graph = nx.from_numpy_array(matrix)
    # 495 x 298 pixels, vertices at random places as F3 puts them.
    figure = plt.figure(figsize=(4.95, 2.98), dpi=100)
    nx.draw(graph, pos=nx.random_layout(graph), ax=figure.add_axes((0, 0, 1, 1)), node_size=20)
    figure.savefig(out)
    plt.close(figure)


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as folder:
        out = folder + "/graph.png"
        once(path, out)  # warms the caches and the imports' lazy parts
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            once(path, out)
            times.append(time.perf_counter() - start)
    print(statistics.median(times))


if __name__ == "__main__":
    main()
