"""The smallest tank that gives a day's demand of cooling before its outflow
passes the supply limit, with the conserving model.

    python3 examples/python/size_tank.py [DEMAND_KWH]

DEMAND_KWH from 100 to 100 000 (2500 by default). The example tank (4 m
deep, a 0.2 m pipe inlet, 36 m3/h, 15 -> 5 °C, the limit at 10 °C) is
scaled in volume, from 10 to 20 000 m3; its step count grows with the
volume, so that every run is as stable as the example's (diffusion number
0.125). A demand no tank of that range meets is told, with what the largest
gives, and the script ends with status 1.
"""

import math
import sys
from typing import Optional

from scipy.optimize import brentq

import tssim

BASE = tssim.Case(inlet_shape=0, nodes=100, steps=10000, initial_temp=15.0, inlet_temp=5.0,
                  supply_limit_temp=10.0, flow_rate=36.0, tank_volume=200.0, water_depth=4.0,
                  inlet_size=0.2, diffusivity=0.36)
SMALLEST, LARGEST = 10.0, 20000.0  # m3


def usable_energy(volume: float) -> float:
    """kWh the tank of `volume` m3 holds when its outflow passes the limit."""
    steps = math.ceil(BASE.steps * volume / BASE.tank_volume)
    result = tssim.run(BASE.replace(tank_volume=volume, steps=steps))
    if result.flags:
        raise RuntimeError(f"{volume} m3: {result.flags}")
    return result.usable_energy_kWh


def smallest_tank(demand: float) -> Optional[int]:
    """The smallest whole volume in m3 whose usable energy meets `demand`,
    or None where no tank up to LARGEST does. The usable energy grows with
    the volume: the bracket doubles until it holds the demand."""
    low, high = SMALLEST, SMALLEST
    while usable_energy(high) < demand:
        if high >= LARGEST:
            return None
        low, high = high, min(2 * high, LARGEST)
    if high == SMALLEST:
        return math.ceil(SMALLEST)
    volume = math.ceil(brentq(lambda v: usable_energy(v) - demand, low, high, xtol=0.5))
    while usable_energy(volume) < demand:
        volume += 1
    while volume > SMALLEST and usable_energy(volume - 1) >= demand:
        volume -= 1
    return volume


def main() -> None:
    demand = float(sys.argv[1]) if len(sys.argv) > 1 else 2500.0
    if not demand > 0:
        sys.exit(f"the demand is a number of kWh above 0, not {sys.argv[1]}")
    volume = smallest_tank(demand)
    if volume is None:
        sys.exit(f"no tank up to {LARGEST:g} m3 gives {demand:g} kWh before the limit (the "
                 f"largest gives {usable_energy(LARGEST):.0f} kWh): a lower supply limit, a "
                 f"deeper tank or two tanks")
    print(f"{demand:g} kWh before the limit: a tank of {volume} m3 "
          f"({usable_energy(volume):.0f} kWh usable)")


if __name__ == "__main__":
    main()
