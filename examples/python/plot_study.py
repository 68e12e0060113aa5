"""A study of pipe diameters and flow rates from a DataFrame, run on every
core, and its Etas drawn as a heat map with matplotlib.

    python3 examples/python/plot_study.py [OUT.png]
"""

import itertools
import sys

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

import tssim  # noqa: E402

BASE = dict(inlet_shape=0, nodes=100, initial_temp=15.0, inlet_temp=5.0, supply_limit_temp=10.0,
            tank_volume=200.0, water_depth=4.0, weir_width=0.0, diffusivity=0.36)
FLOWS = [18.0, 27.0, 36.0, 45.0, 54.0, 63.0, 72.0]
INLETS = [0.1, 0.15, 0.2, 0.25, 0.3]


def main() -> None:
    out = sys.argv[1] if len(sys.argv) > 1 else "study.png"
    # As stable as the example at every flow: the steps go with the flow's turnover.
    table = pd.DataFrame([dict(BASE, flow_rate=q, inlet_size=d, steps=int(10000 * 36 / q))
                          for q, d in itertools.product(FLOWS, INLETS)])
    results = tssim.study(table)
    sound = results[results["flags"] == ""]
    grid = sound.pivot(index="inlet_size", columns="flow_rate", values="Etas")
    fig, ax = plt.subplots(figsize=(6, 4), layout="constrained")
    mesh = ax.pcolormesh(grid.columns, grid.index, grid.values, shading="nearest")
    fig.colorbar(mesh, ax=ax, label="Etas, share held at the supply limit")
    ax.set_xlabel("flow rate, m³/h")
    ax.set_ylabel("pipe diameter, m")
    ax.set_title("Pipe inlet: diameter and flow (conserving model)")
    fig.savefig(out, dpi=120)
    best = sound.loc[sound["Etas"].idxmax()]
    print(f"{len(results)} cases, {len(sound)} sound; best Etas {best['Etas']:g} at "
          f"{best['flow_rate']:g} m3/h through a {best['inlet_size']:g} m pipe; drawn in {out}")


if __name__ == "__main__":
    main()
