{-# LANGUAGE MonomorphismRestriction #-}
-- A module that turns the monomorphism restriction on: a group with a pattern binding keeps its
-- constrained type variables monomorphic, and what is left of them is defaulted at the end.
module Restricted where

import Data.List (genericLength)

-- Restricted and used nowhere else: defaulted to Integer.
plus = (+)

total = plus 2 3

-- Restricted and fixed by a later use.
scale = (* 2)

half = scale (0.5 :: Double)

-- A function binding is not restricted.
twice f = f . f

add x y = x + y

-- A signature lifts the restriction.
times :: Num a => a -> a -> a
times = (*)

-- A restricted local binding: both components share one type.
lengths xs = let n = genericLength xs in (n, n)

-- A pattern binding is restricted; each variable is defaulted.
(lo, hi) = (1, 2.5)

-- Only Show constrains the variable: the extended rules default it to ().
shown = show

-- Unconstrained variables are generalised.
nothing = []

pairs = \x -> (x, x)
