-- Natural numbers, with predicates whose clauses are in the clause section.
module Nat where

import Theory.Prelude

data Nat = Z | S Nat

add :: Nat -> Nat -> Nat
add Z n = n
add (S m) n = S (add m n)

isNat :: Nat -> Formula
isNat = undefined

plus :: Nat -> Nat -> Nat -> Formula
plus = undefined

double :: Nat -> Nat -> Formula
double = undefined

lessEq :: Nat -> Nat -> Formula
lessEq = undefined

between :: Nat -> Nat -> Nat -> Formula
between = undefined

addZero n = [] |= add Z n <=> n

{-*** CLAUSES  text after the marker belongs to no clause
-- facts first
isNat Z
isNat (S Z)   -- one
plus Z Z Z

double n m :- plus n n m
between a b c :- lessEq a b,
   lessEq b c
***-}
