"""The smallest tank that gives a day's demand of cooling before its outflow
passes the supply limit, with the conserving model.

    python3 examples/python/size_tank.py [DEMAND_KWH]

The example tank (4 m deep, a 0.2 m pipe inlet, 36 m3/h, 15 -> 5 °C, the
limit at 10 °C) is scaled in volume; its step count grows with the volume,
so that every run is as stable as the example's (diffusion number 0.125).
"""

import math
import sys

from scipy.optimize import brentq

import tssim

BASE = tssim.Case(inlet_shape=0, nodes=100, steps=10000, initial_temp=15.0, inlet_temp=5.0,
                  supply_limit_temp=10.0, flow_rate=36.0, tank_volume=200.0, water_depth=4.0,
                  inlet_size=0.2, weir_width=0.0, diffusivity=0.36)


def usable_energy(volume: float) -> float:
    """kWh the tank of `volume` m3 gives before its outflow passes the limit."""
    steps = math.ceil(BASE.steps * volume / BASE.tank_volume)
    result = tssim.run(BASE.replace(tank_volume=volume, steps=steps))
    if result.flags:
        raise RuntimeError(f"{volume} m3: {result.flags}")
    return result.usable_energy_kWh


def main() -> None:
    demand = float(sys.argv[1]) if len(sys.argv) > 1 else 2500.0
    volume = brentq(lambda v: usable_energy(v) - demand, 50.0, 2000.0, xtol=0.5)
    volume = math.ceil(volume)
    print(f"{demand:g} kWh before the limit: a tank of {volume} m3 "
          f"({usable_energy(volume):.0f} kWh usable)")


if __name__ == "__main__":
    main()
